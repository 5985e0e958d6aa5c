// Takes serial numbers from the database named on the command line until it is killed; the
// database test kills it in the middle of its writes.
#include "service/SerialNumberDatabase.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    SerialNumberDatabase database(QString::fromLocal8Bit(argv[1]));
    for (;;) {
        if (!database.GetSNFromDatabase().ok()) return 1;
    }
}
