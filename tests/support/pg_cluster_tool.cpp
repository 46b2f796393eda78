// The PostgreSQL clusters of the test programs under ctest (fixtures' set-up and clean-up):
//   vorlund_test_cluster template DIR            makes a cluster with initdb, never started,
//                                                whose data folder the pools copy
//   vorlund_test_cluster remove-template DIR     removes it
//   vorlund_test_cluster start FOLDER N [DIR]    starts N throwaway clusters (copies of the
//                                                template in DIR, or of one initdb makes) and
//                                                describes them in FOLDER/0 ... FOLDER/N-1
//   vorlund_test_cluster stop FOLDER             stops and removes them
// The cases find FOLDER in VORLUND_TEST_CLUSTER (support/pg_cluster.h).
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "support/pg_cluster.h"

namespace {

using vorlund::test::PgCluster;

void Start(const std::string& folder, int count, const std::string& templ) {
    // A pool left by a run that never got to its clean-up goes first.
    try {
        PgCluster::StopHanded(folder);
    } catch (const std::exception&) {
    }
    const auto clusters = PgCluster::StartSeveral(count, templ);
    for (size_t i = 0; i < clusters.size(); ++i) {
        const std::string slot = folder + "/" + std::to_string(i);
        std::cout << "cluster on port " << clusters[i]->Port() << " described in " << slot << "\n";
        clusters[i]->Hand(slot);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc >= 3 ? argv[1] : "";
    const std::string folder = argc >= 3 ? argv[2] : "";
    const int count = command == "start" && (argc == 4 || argc == 5) ? std::atoi(argv[3]) : 0;
    const bool valid = command == "start" ? count >= 1
                       : command == "stop" || command == "template" || command == "remove-template"
                           ? argc == 3
                           : false;
    if (!valid) {
        std::cerr << "usage: vorlund_test_cluster template|remove-template DIR\n"
                     "       vorlund_test_cluster start FOLDER N [DIR] | stop FOLDER\n";
        return 2;
    }
    try {
        if (command == "start") {
            Start(folder, count, argc == 5 ? argv[4] : "");
        } else if (command == "stop") {
            PgCluster::StopHanded(folder);
        } else if (command == "template") {
            PgCluster::MakeTemplate(folder);
        } else {
            PgCluster::RemoveTemplate(folder);
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
