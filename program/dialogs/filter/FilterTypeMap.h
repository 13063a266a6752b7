#pragma once

#include <string>

namespace filter {

// The node types as the program numbers them. The server's numbering swaps the
// Butterworth and Bessel crossovers; everything else is the same number.
enum NodeType : int {
    kNodeNone = 0,
    kNodeAllPass = 1,
    kNodeLowPass = 2,
    kNodeHighPass = 3,
    kNodeLowShelving = 4,
    kNodeHighShelving = 5,
    kNodePeq = 6,
    kNodeCdHorn = 7,
    kNodeButterworth = 8,
    kNodeBessel = 9,
    kNodeLinkwitzRiley = 10,
    kNodeNotch = 11,
};

// Program type to server type and back; a value outside 1..11 becomes 0.
int ToServerFilterType(int type);
int FromServerFilterType(int type);

bool IsCrossover(int type);
// The node's label: the type's format filled with the server node number
// ("2 PEQ"); empty for no type.
std::string NodeLabel(int type, int node);

}  // namespace filter

namespace filter {

// What a new node of a type sends first: frequency, gain or slope, bandwidth or
// pass direction.
struct NodeStartValues {
    float frequency = 0;
    float gainSlope = 0;
    float bandwidth = 0;
};
NodeStartValues StartValues(int type);

}  // namespace filter
