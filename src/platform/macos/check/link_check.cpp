// The link check of the macOS backend (scripts/build-macos builds it; it is never run): linked
// with the whole backend library forced in, so that every object of the backend must resolve
// against the frameworks, including those the commands do not call yet.
int main() { return 0; }
