#include "app/run.hpp"

int main(int argc, char** argv) { brivet::run(argc, argv); }
