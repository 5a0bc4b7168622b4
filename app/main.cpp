// Entry point of the editor. The window shell is not built yet: for now the
// program states its name and exits.
#include <cstdio>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::printf("ZEVRA 0.10.5: the editor window is not built yet.\n");
    return 0;
}
