# outparams: procedures with out parameters. The greatest common divisor of
# every pair in 1 .. 700, by Euclid's steps through a procedure that returns
# quotient and remainder.
def divmod_(a, b):
    return a // b, a % b  # both operands are positive here


def main():
    s = 0
    q = r = 0
    for i in range(1, 701):
        for j in range(1, 701):
            x, y = i, j
            while y != 0:
                q, r = divmod_(x, y)
                x, y = y, r
            s = (s + x + q) % 10007
    print(s)


main()
