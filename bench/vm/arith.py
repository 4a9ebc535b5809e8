# arith: 16-bit integer arithmetic. A generator that wraps, and a sum of its
# quotients and remainders, 1,200,000 times.
def main():
    x, s = 1, 0
    for r in range(120):
        for i in range(10000):
            x = ((x * 109 + 89 + 32768) & 0xFFFF) - 32768
            s = ((s + int(x / 7) - x % 13 + 32768) & 0xFFFF) - 32768
    print(x, s)


main()
