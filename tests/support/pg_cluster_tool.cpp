// The PostgreSQL cluster of one test program under ctest (a fixture's set-up and clean-up):
//   vorlund_test_cluster start FOLDER   starts a throwaway cluster and describes it in FOLDER
//   vorlund_test_cluster stop FOLDER    stops and removes it
// The cases find FOLDER in VORLUND_TEST_CLUSTER (support/pg_cluster.h).
#include <exception>
#include <iostream>
#include <string>

#include "support/pg_cluster.h"

int main(int argc, char** argv) {
    const std::string command = argc == 3 ? argv[1] : "";
    if (command != "start" && command != "stop") {
        std::cerr << "usage: vorlund_test_cluster start|stop FOLDER\n";
        return 2;
    }
    try {
        if (command == "start") {
            // One left by a run that never got to its clean-up goes first.
            try {
                vorlund::test::PgCluster::StopHanded(argv[2]);
            } catch (const std::exception&) {
            }
            vorlund::test::PgCluster cluster;
            cluster.Hand(argv[2]);
            std::cout << "cluster on port " << cluster.Port() << " described in " << argv[2]
                      << "\n";
        } else {
            vorlund::test::PgCluster::StopHanded(argv[2]);
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
