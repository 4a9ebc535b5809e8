/* outparams: procedures with out parameters. The greatest common divisor of
   every pair in 1 .. 700, by Euclid's steps through a procedure that returns
   quotient and remainder. */
#include <stdio.h>

static void divmod(int a, int b, int *quotient, int *remains) {
  *quotient = a / b;
  *remains = a % b; /* both operands are positive here */
}

int main(void) {
  int s = 0, q = 0, r = 0;
  for (int i = 1; i <= 700; i++) {
    for (int j = 1; j <= 700; j++) {
      int x = i, y = j;
      while (y != 0) {
        divmod(x, y, &q, &r);
        x = y;
        y = r;
      }
      s = (s + x + q) % 10007;
    }
  }
  printf("%d\n", s);
  return 0;
}
