#!/bin/sh
# Building a program that starts no server must not unpack the servers (that needs the package archive), while
# one that starts them must: ninja's commands for each show which.
# Usage: fetches-nothing.sh BUILD_DIR NINJA NO_SERVER_TARGET SERVER_TARGET
set -u
build=$1 ninja=$2 quiet=$3 serving=$4
fetches() {
    commands=$("$ninja" -C "$build" -t commands "$1") || { echo "ninja cannot list the commands of $1"; exit 2; }
    case $commands in *fetch-peer-daemons*) return 0 ;; esac
    return 1
}
if fetches "$quiet"; then
    echo "building $quiet unpacks the FTP servers, though it starts none"
    exit 1
fi
if ! fetches "$serving"; then
    echo "building $serving does not unpack the FTP servers it starts"
    exit 1
fi
echo "$quiet builds without the servers; $serving unpacks them"
