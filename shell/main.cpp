#include "shell/magazine.h"

int main() {
    RunMagazine();
}
