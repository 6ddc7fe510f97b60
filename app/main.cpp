/*
 * Passes the command line to the entrypoint and exits with its result.
 */
#include "reradade_rador_uva/entrypoint.hpp"

int main(int argc, char** argv) { return reradade_rador_uva::entrypoint::main(argc, argv); }
