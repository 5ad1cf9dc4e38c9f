/* The smallest program the Authenticode fixtures sign. */
int main(void) { return 0; }
