/* The example's second file: recursion in rec, a shadowed lvl in g, and a loop in f. */
static int hidden = 5;
int f(int a, int b, int c);
int rec(int n) {
    if (n > 0)
        return rec(n - 1) + 1;
    return 0;
}
int g(int lvl) {
    register int k = lvl * 2;
    {   int lvl = 9;
        k += lvl - 9;
    }
    return f(k, 2, 3) + k;
}
int f(int a, int b, int c) {
    int t = a + b; int j;
    for (j = 0; j < 2; j++)
        t += c;
    return t;
}
int twice(int n) {
    return n + n;
}
