#include <cstdio>

int main()
{
    std::puts("Sorbel is built, but its main window is not there yet: nothing to show.");
    return 1;
}
