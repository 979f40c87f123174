// Relay server entry point (placeholder until the relay lands).
#include <cstdio>
int main() {
    std::puts("kraterra-relay: not built yet");
    return 1;
}
