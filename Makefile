# Thin wrapper over the CMake presets; see README.md.
JOBS ?= $(shell nproc)

.PHONY: all deps build run test test-asan test-default install uninstall clean

all: build

deps:
	./scripts/install-deps.sh

build: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

# The desktop program starts the core beside it as its child.
run: build
	exec build/default/bin/ravu-connect

# The sanitizer pass runs first so that the last line printed is the summary
# of the main test run.
test: deps test-asan test-default

test-asan:
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS) --timeout 300 --no-label-summary

test-default:
	cmake --preset default
	cmake --build --preset default -j $(JOBS)
	ctest --preset default -j $(JOBS) --timeout 300 --no-label-summary

# make install [PREFIX=/usr/local] [DESTDIR=]: as root without DESTDIR the
# core also gets its capabilities and the polkit rule is written.
PREFIX ?= /usr/local
install: build
	DESTDIR="$(DESTDIR)" cmake --install build/default --prefix "$(PREFIX)"

uninstall:
	cmake --build build/default --target uninstall

clean:
	rm -rf build
