/* arith: 16-bit integer arithmetic. A generator that wraps, and a sum of its
   quotients and remainders, 1,200,000 times. */
#include <stdint.h>
#include <stdio.h>

/* mod with the sign of the divisor. */
static int mod(int a, int b) {
  int r = a % b;
  return r != 0 && (r < 0) != (b < 0) ? r + b : r;
}

int main(void) {
  int16_t x = 1, s = 0;
  for (int r = 1; r <= 120; r++) {
    for (int i = 1; i <= 10000; i++) {
      x = (int16_t)(x * 109 + 89);
      s = (int16_t)(s + x / 7 - mod(x, 13));
    }
  }
  printf("%d %d\n", x, s);
  return 0;
}
