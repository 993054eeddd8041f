# Front door of the project: `make` builds, `make test` runs every test,
# `make demo` runs the door as a local call on a sample BBS, `make install`
# puts the programs under PREFIX (default /usr/local; DESTDIR honoured).
# `make sanitize` runs the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer; `make tidy` runs clang-tidy over the sources.

BUILD    ?= build
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX   ?= /usr/local
DESTDIR  ?=
BINDIR   := $(DESTDIR)$(PREFIX)/bin
MANDIR   := $(DESTDIR)$(PREFIX)/share/man/man1
SHAREDIR := $(DESTDIR)$(PREFIX)/share/liner
PACKAGES := cmake make g++ pkg-config libncurses-dev libgtest-dev python3 python3-pyte faketime crashmail libinih-dev nlohmann-json3-dev clang-format

SANITIZE_BUILD ?= build-sanitize
# The whole-program tests' hang detectors get this much more slack in the
# sanitizer build, whose programs run several times slower.
SANITIZE_SLOWDOWN ?= 4
# ...and their memory bounds this many KiB more: the sanitizers' shadow
# memory and quarantine, before the program does anything.
SANITIZE_MEMORY_SLACK ?= 32768
# LeakSanitizer stops the world through ptrace; where a container forbids
# that (the probe below finds out), the run goes on without leak checks, as
# `make sanitize SANITIZE_LEAKS=0` does.
SANITIZE_LEAKS ?= 1
# Every report ends the program that made it with a failing status. The
# address and leak reports are also written to files in SANITIZE_REPORTS, so
# that one from a program whose end a test does not look at fails the run
# too (the undefined-behaviour reports go to standard error only: with both
# sanitizers in one program their log_path is not used). The programs are linked with the shared C++
# runtime there: the sanitizers' runtime wants to come first. libfaketime,
# which some tests preload, comes before it, hence verify_asan_link_order.
SANITIZE_REPORTS = $(abspath $(SANITIZE_BUILD))/sanitizer-reports
SANITIZE_ENV = \
  ASAN_OPTIONS=log_path=$(SANITIZE_REPORTS)/asan:detect_leaks=$$leaks:abort_on_error=0:halt_on_error=1:exitcode=99:verify_asan_link_order=0:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1 \
  UBSAN_OPTIONS=log_path=$(SANITIZE_REPORTS)/ubsan:halt_on_error=1:print_stacktrace=1:exitcode=98 \
  LINER_TEST_SLOWDOWN=$(SANITIZE_SLOWDOWN) LINER_TEST_MEMORY_SLACK=$(SANITIZE_MEMORY_SLACK)

.PHONY: all build test demo deps clean install uninstall bench sanitize tidy

all: build

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    DEBIAN_FRONTEND=noninteractive apt-get update -qq && \
	    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing; \
	  else \
	    echo "Missing packages. Run:"; \
	    echo "  sudo apt-get install -y$$missing"; \
	    exit 1; \
	  fi; \
	fi

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLINER_WERROR=ON >/dev/null
	$(MAKE) build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The whole suite, unit and whole-program tests, built with the sanitizers in
# a build directory of its own.
# Warnings are not errors there: the sanitizers' instrumentation makes GCC
# warn of uninitialized values inside the standard library; make test has
# already held the sources to the house's warnings.
sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DLINER_SANITIZE=ON -DLINER_STATIC_RUNTIME=OFF -DLINER_WERROR=OFF
	# The build runs each test program to list its tests: no leak checks
	# there, as the probe below has not yet said whether they can run.
	ASAN_OPTIONS=detect_leaks=0 cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	rm -rf $(SANITIZE_REPORTS) && mkdir -p $(SANITIZE_REPORTS)
	leaks=$(SANITIZE_LEAKS); \
	case "$$(ASAN_OPTIONS=detect_leaks=1 $(SANITIZE_BUILD)/bin/liner --version 2>&1)" in \
	  *"LeakSanitizer has encountered a fatal error"*) leaks=0; \
	    echo "LeakSanitizer cannot run here: the suite runs without leak checks";; \
	esac; \
	cd $(SANITIZE_BUILD) && $(SANITIZE_ENV) ctest --output-on-failure -j $(JOBS); \
	status=$$?; \
	if [ -n "$$(ls -A $(SANITIZE_REPORTS))" ]; then \
	  cat $(SANITIZE_REPORTS)/*; echo "sanitizer reports: $(SANITIZE_REPORTS)"; exit 1; \
	fi; \
	exit $$status

# clang-tidy with .clang-tidy over the programs' sources (not the tests),
# from the build's compile_commands.json; not part of make test. Every
# finding is printed and fails the target.
CLANG_TIDY ?= clang-tidy
TIDY_SOURCES = $(shell git ls-files 'platform/*.cpp' 'textutil/*.cpp' 'door/*.cpp' \
                 'liner/*.cpp' 'formkit/*.cpp' 'linercfg/*.cpp' 2>/dev/null)
tidy: $(BUILD)/CMakeCache.txt
	@command -v $(CLANG_TIDY) >/dev/null || { echo "$(CLANG_TIDY) is not installed"; exit 1; }
	@cmake -S . -B $(BUILD) >/dev/null
	@out=$$(mktemp -d); \
	printf '%s\n' $(TIDY_SOURCES) | xargs -P $(JOBS) -I{} sh -c \
	  '$(CLANG_TIDY) -p $(BUILD) --quiet "$$1" > "$$2/$$(echo "$$1" | tr / _).txt" 2>/dev/null' \
	  sh {} $$out; \
	grep -hE '^/.*: (warning|error): ' $$out/*.txt | sed 's|^$(CURDIR)/||' | sort -u > $$out/findings; \
	cat $$out/findings; n=$$(wc -l < $$out/findings); rm -rf $$out; \
	echo "clang-tidy: $$n finding(s)"; [ "$$n" -eq 0 ]

demo: deps
	$(MAKE) build
	sh tools/demo.sh $(BUILD)

# The benchmarks (not part of make test; no root needed): the door's figures
# beside a one-byte C floor program, measured in one run.
bench: deps
	$(MAKE) build
	/usr/bin/python3 tests/bench/door_bench.py --bin $(BUILD)/bin

# Both programs, their manual pages and the sample door directory, which a
# sysop copies to make a door directory of their own.
install: build
	install -d $(BINDIR) $(MANDIR) $(SHAREDIR)/door
	install -m 755 $(BUILD)/bin/liner $(BUILD)/bin/linercfg $(BINDIR)/
	install -m 644 docs/liner.1 docs/linercfg.1 $(MANDIR)/
	install -m 644 sample/door/* $(SHAREDIR)/door/

uninstall:
	rm -f $(BINDIR)/liner $(BINDIR)/linercfg $(MANDIR)/liner.1 $(MANDIR)/linercfg.1
	rm -rf $(SHAREDIR)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
