#include "DestinationFolder.h"

std::string destinationFolder(const std::string& chosenPath) {
    if (!chosenPath.empty() && chosenPath.back() == '/') return chosenPath;
    return chosenPath + '/';
}
