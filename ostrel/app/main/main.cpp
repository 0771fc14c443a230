#include "ostrel_app/main.hpp"

int main() { return ostrel_app::main(); }
