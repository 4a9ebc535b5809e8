# fib: recursive calls. The 20th Fibonacci number 300 times, summed mod 10007.
def f(n):
    if n < 2:
        return n
    return f(n - 1) + f(n - 2)


def main():
    t = 0
    for r in range(1, 301):
        t = (t + f(20) + r) % 10007
    print(t)


main()
