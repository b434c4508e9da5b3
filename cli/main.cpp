/*
 * Ignores the file-size-limit signal, then runs the command line.
 */
#include "cli/dispatch.h"
#include "platform/signals.h"

int main(int argc, char** argv) {
    quorin::os::ignoreFileSizeLimitSignal();
    return quorin::runQuorinCli(argc, argv);
}
