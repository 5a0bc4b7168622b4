// Linked with one library in whole and only the libraries it names: the link
// fails when the library uses a symbol of a library it does not name.
int main() { return 0; }
