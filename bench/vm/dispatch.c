/* dispatch: a case statement in a loop. A machine of eight states, each
   changing A or B, stepped 2,500,000 times. */
#include <stdio.h>

/* mod with the sign of the divisor. */
static int mod(int a, int b) {
  int r = a % b;
  return r != 0 && (r < 0) != (b < 0) ? r + b : r;
}

int main(void) {
  int state = 0, a = 0, b = 5;
  for (int r = 1; r <= 250; r++) {
    for (int i = 1; i <= 10000; i++) {
      switch (state) {
        case 0: a = a + 3; break;
        case 1: b = b + a; break;
        case 2: a = a - 1; break;
        case 3: b = b - 7; break;
        case 4: a = a + mod(b, 5); break;
        case 5: b = mod(b, 1000); break;
        case 6: a = mod(a, 1000); break;
        default: b = b + 1; break;
      }
      state = mod(state * 5 + 3, 8);
    }
  }
  printf("%d %d\n", a, b);
  return 0;
}
