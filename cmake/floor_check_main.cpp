// The entry of a floor's link check (cmake/Floors.cmake): the check is a
// program only so that the linker resolves every reference of the floor.
// It is never run.
int main()
{
    return 0;
}
