#!/bin/sh
# A compiler launcher that runs another compiler: run-instead.sh <compiler>
# <the compiler CMake named> <arguments...>.
compiler=$1
shift 2
exec "$compiler" "$@"
