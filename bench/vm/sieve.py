# sieve: the primes below 8191, by the sieve of Eratosthenes over an array, 200 times.
def main():
    flags = [False] * 8191
    count = 0
    for r in range(200):
        count = 0
        for i in range(8191):
            flags[i] = True
        for i in range(2, 8191):
            if flags[i]:
                count += 1
                k = i + i
                while k <= 8190:
                    flags[k] = False
                    k += i
    print(count)


main()
