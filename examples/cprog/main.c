/* Globals and small functions of several return types for the example program; main calls into
   util.c's g and rec. */
struct point { int x; int y; };
int gi = 42;
int lvl = 100;                 /* hidden by g's parameter */
int rdepth = 200;              /* depth of the recursion */
int g(int lvl);
int rec(int n);
int add3(int a, int b, int c) {
    return a + b + c;
}
struct point mkpt(int x, int y) {
    struct point p; p.x = x; p.y = y; return p;
}
long lret(int k) {
    return 0x1000000L * k;
}
float fone(void) {
    return 1.0;
}
void vset(int v) {
    gi = v;
}
int main(void) {
    int i = 3; int total = 0;
    /* With util.c, g(3) is 20 and rec(200) is 200, so main returns 220. */
    total = g(i);
    total = total + rec(rdepth);
    return total;
}
