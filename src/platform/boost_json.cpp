// The compiled part of Boost.JSON, built once for the whole program: no other
// unit may include this header.
#include <boost/json/src.hpp>
