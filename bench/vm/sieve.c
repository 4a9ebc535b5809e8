/* sieve: the primes below 8191, by the sieve of Eratosthenes over an array, 200 times. */
#include <stdio.h>

static int flags[8191];

int main(void) {
  int count = 0;
  for (int r = 1; r <= 200; r++) {
    count = 0;
    for (int i = 0; i <= 8190; i++) flags[i] = 1;
    for (int i = 2; i <= 8190; i++) {
      if (flags[i]) {
        count++;
        for (int k = i + i; k <= 8190; k += i) flags[k] = 0;
      }
    }
  }
  printf("%d\n", count);
  return 0;
}
