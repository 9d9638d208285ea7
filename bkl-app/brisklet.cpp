/*
 * Entry point: hands argc and argv to bkl_app::main and returns its result as the exit status.
 */
#include "bkl_app/startup/main.hpp"

int main(int argc, char** argv) { return bkl_app::main(argc, argv); }
