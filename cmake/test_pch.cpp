// The program (or library) whose build makes a precompiled header for the test binaries or
// the product libraries (cmake/TalvoTesting.cmake): compiled with their flags, so they can
// take its header.
int main() { return 0; }
