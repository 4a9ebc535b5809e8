/* fib: recursive calls. The 20th Fibonacci number 300 times, summed mod 10007. */
#include <stdio.h>

static int f(int n) {
  if (n < 2) return n;
  return f(n - 1) + f(n - 2);
}

int main(void) {
  int t = 0;
  for (int r = 1; r <= 300; r++) t = (t + f(20) + r) % 10007;
  printf("%d\n", t);
  return 0;
}
