// Placeholder entry: the terminal wiring is being written.
int main() { return 0; }
