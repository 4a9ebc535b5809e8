// Which lines of a listing belong to which source line: vantri-dis writes
// "prog.adb:12: text" above the first instruction of line 12's code, and
// the instruction lines after it, up to the next source line or the end of
// the subprogram, are that line's code. Only the lines of `fileName` are
// tied to the editor; an included file's are not in it.
export function parseListing(text, fileName) {
  const lines = text.split('\n');
  if (lines.length && lines[lines.length - 1] === '') lines.pop();
  const isSource = [];
  const sourceOf = [];
  const bySource = new Map();
  const sourceLine = new RegExp(`^(.+?):(\\d+): `);
  const instruction = /^\s+\d+\s/;
  let current = 0;
  lines.forEach((line, i) => {
    const source = sourceLine.exec(line);
    isSource.push(Boolean(source));
    if (source) current = source[1] === fileName ? Number(source[2]) : 0;
    else if (!instruction.test(line)) current = 0;
    sourceOf.push(current);
    if (current) {
      if (!bySource.has(current)) bySource.set(current, []);
      bySource.get(current).push(i);
    }
  });
  return { lines, isSource, sourceOf, bySource };
}
