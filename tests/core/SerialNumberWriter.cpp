// Takes serial numbers from the database named on the command line and prints each on a line of
// its own: as many as the second argument says, or until it is killed. The database tests run
// it to kill it in the middle of its writes and to run two instances on one file.
#include "service/SerialNumberDatabase.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) return 2;
    SerialNumberDatabase database(QString::fromLocal8Bit(argv[1]));
    const long count = argc == 3 ? std::strtol(argv[2], nullptr, 10) : -1;
    for (long taken = 0; count < 0 || taken < count; ++taken) {
        const SerialNumberDatabase::Result result = database.GetSNFromDatabase();
        if (!result.ok()) {
            std::fprintf(stderr, "%s\n", qPrintable(result.error));
            return 1;
        }
        std::printf("%s\n", qPrintable(result.serialNumber));
        std::fflush(stdout);
    }
    return 0;
}
