// The source editor: CodeMirror with line numbers, the dialect's words
// highlighted (the keyword list comes from the shipped dictionary when the
// page is built), and line marks for errors and for the line the listing
// points at.
import { EditorView, basicSetup } from 'codemirror';
import { Decoration, keymap } from '@codemirror/view';
import { EditorState, Prec, StateEffect, StateField } from '@codemirror/state';
import { HighlightStyle, StreamLanguage, defaultHighlightStyle, syntaxHighlighting } from '@codemirror/language';
import { tags } from '@lezer/highlight';

// The predefined names by their kind: a type, a constant or a routine.
const predefinedStyle = { type: 'typeName', constant: 'atom', routine: 'builtin' };

function dialect(keywords, predefined) {
  const keywordSet = new Set(keywords);
  return StreamLanguage.define({
    name: 'vantri',
    token(stream) {
      if (stream.eatSpace()) return null;
      if (stream.match('--')) {
        stream.skipToEnd();
        return 'comment';
      }
      if (stream.match(/^"([^"]|"")*"?/)) return 'string';
      if (stream.match(/^'.'/)) return 'string';
      if (stream.match(/^\d+/)) return 'number';
      if (stream.match(/^[A-Za-z][A-Za-z0-9_]*/)) {
        const word = stream.current().toUpperCase();
        if (keywordSet.has(word)) return 'keyword';
        if (Object.hasOwn(predefined, word)) return predefinedStyle[predefined[word]];
        return 'variableName';
      }
      stream.next();
      return null;
    },
    languageData: { commentTokens: { line: '--' } },
  });
}

// A set of line marks of one kind ("cm-error-line", "cm-marked-line"),
// replaced as a whole.
function lineMarks(className) {
  const set = StateEffect.define();
  const field = StateField.define({
    create: () => Decoration.none,
    update(marks, transaction) {
      marks = marks.map(transaction.changes);
      for (const effect of transaction.effects) if (effect.is(set)) marks = effect.value;
      return marks;
    },
    provide: (f) => EditorView.decorations.from(f),
  });
  const decoration = Decoration.line({ class: className });
  return { set, field, decoration };
}

export function createEditor(parent, { keywords, predefined, onCompile, onLineHover, onLineClick }) {
  const errors = lineMarks('cm-error-line');
  const marked = lineMarks('cm-marked-line');
  const lineOf = (view, event) => {
    const pos = view.posAtCoords({ x: event.clientX, y: event.clientY });
    return pos === null ? 0 : view.state.doc.lineAt(pos).number;
  };
  const view = new EditorView({
    parent,
    state: EditorState.create({
      doc: '',
      extensions: [
        Prec.highest(keymap.of([{ key: 'Ctrl-Enter', run: () => (onCompile(), true) }])),
        basicSetup,
        dialect(keywords, predefined),
        // The default style, and a colour for the predefined routines, which it leaves plain.
        syntaxHighlighting(HighlightStyle.define([{ tag: tags.standard(tags.variableName), color: '#30a' }])),
        syntaxHighlighting(defaultHighlightStyle),
        errors.field,
        marked.field,
        EditorView.domEventHandlers({
          mousemove: (event, v) => onLineHover(lineOf(v, event)),
          mouseleave: () => onLineHover(0),
          click: (event, v) => onLineClick(lineOf(v, event)),
        }),
      ],
    }),
  });
  const mark = (kind, lines) => {
    const doc = view.state.doc;
    const ranges = [...new Set(lines)]
      .filter((n) => n >= 1 && n <= doc.lines)
      .sort((a, b) => a - b)
      .map((n) => kind.decoration.range(doc.line(n).from));
    view.dispatch({ effects: kind.set.of(Decoration.set(ranges)) });
  };
  return {
    view,
    text: () => view.state.doc.toString(),
    setText: (text) => view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } }),
    markErrors: (lines) => mark(errors, lines),
    markLine: (line, scroll) => {
      mark(marked, line ? [line] : []);
      if (scroll && line >= 1 && line <= view.state.doc.lines) {
        view.dispatch({ effects: EditorView.scrollIntoView(view.state.doc.line(line).from, { y: 'center' }) });
      }
    },
  };
}
