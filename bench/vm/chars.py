# chars: a loop over an array of characters. Each pass shifts every letter
# three places and counts the vowels; 1,400 passes over 2,000 letters.
def main():
    text = [chr(65 + i % 26) for i in range(2000)]
    total = 0
    for r in range(1400):
        count = 0
        for i in range(2000):
            c = chr(ord(text[i]) + 3)
            if c > 'Z':
                c = chr(ord(c) - 26)
            text[i] = c
            if c == 'A' or c == 'E' or c == 'I' or c == 'O' or c == 'U':
                count += 1
        total = (total + count) % 10007
    print(total)
    print(''.join(text[:26]))


main()
