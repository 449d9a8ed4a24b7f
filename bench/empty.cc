// velmora-bench-empty: a program that does nothing, linked against the C
// library alone, as the yardstick of the start-up (velmora --version).
int main() { return 0; }
