# dispatch: a case statement in a loop. A machine of eight states, each
# changing A or B, stepped 2,500,000 times.
def main():
    state, a, b = 0, 0, 5
    for r in range(250):
        for i in range(10000):
            if state == 0:
                a += 3
            elif state == 1:
                b += a
            elif state == 2:
                a -= 1
            elif state == 3:
                b -= 7
            elif state == 4:
                a += b % 5
            elif state == 5:
                b %= 1000
            elif state == 6:
                a %= 1000
            else:
                b += 1
            state = (state * 5 + 3) % 8
    print(a, b)


main()
