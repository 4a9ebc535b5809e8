/* chars: a loop over an array of characters. Each pass shifts every letter
   three places and counts the vowels; 1,400 passes over 2,000 letters. */
#include <stdio.h>

static char text[2000];

int main(void) {
  for (int i = 0; i < 2000; i++) text[i] = (char)(65 + i % 26);
  int total = 0;
  for (int r = 1; r <= 1400; r++) {
    int count = 0;
    for (int i = 0; i < 2000; i++) {
      char c = (char)(text[i] + 3);
      if (c > 'Z') c = (char)(c - 26);
      text[i] = c;
      if (c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U') count++;
    }
    total = (total + count) % 10007;
  }
  printf("%d\n", total);
  fwrite(text, 1, 26, stdout);
  putchar('\n');
  return 0;
}
