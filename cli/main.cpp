#include "cli/dispatch.h"

int main(int argc, char** argv) { return quorin::runQuorinCli(argc, argv); }
