#include "cli/dispatch.h"
#include "common/output_file.h"

int main(int argc, char** argv) {
    quorin::ignoreFileSizeLimitSignal();
    return quorin::runQuorinCli(argc, argv);
}
