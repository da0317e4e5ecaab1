#include "runframe/program.hpp"

int main() { return portico::startUp(); }
