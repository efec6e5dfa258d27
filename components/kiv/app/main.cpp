#include "kiv/cli/entry.hpp"

int main(int argc, char** argv) { kiv::cli::run_main(argc, argv); }
