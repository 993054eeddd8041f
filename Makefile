# Front door of the project: `make` builds the two programs, `make install`
# puts them under PREFIX (default /usr/local; DESTDIR honoured), `make test`
# builds and runs every test, `make demo` runs the door as a local call on a
# sample BBS. `make sanitize` runs the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer; `make tidy` runs
# clang-tidy over the sources; `make print-packages` names the Debian
# packages each of them needs.
#
# Build directories: `make`, `make install`, `make demo` and `make bench`
# share BUILD, configured with the tests off and warnings left as warnings,
# and build only the programs there. `make test` has TEST_BUILD of its own,
# with the tests on and warnings as errors, and `make sanitize`
# SANITIZE_BUILD. None of them reconfigures another's directory, so going
# from one target to the next never rebuilds what is already built.

BUILD      ?= build
TEST_BUILD ?= build-test
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX     ?= /usr/local
DESTDIR    ?=
# More cmake options for the first configure of a build directory.
CMAKE_ARGS ?=
BINDIR   := $(DESTDIR)$(PREFIX)/bin
MANDIR   := $(DESTDIR)$(PREFIX)/share/man/man1
DOCDIR   := $(DESTDIR)$(PREFIX)/share/doc/liner
SHAREDIR := $(DESTDIR)$(PREFIX)/share/liner

# The Debian packages, one list per purpose. The programs build with
# PROGRAM_PACKAGES alone (make, make install); make demo and make bench also
# run Python scripts; make test and make sanitize need TEST_PACKAGES too.
# README.md and docs/sysop-guide.md quote these lists as `make
# print-packages` prints them.
PROGRAM_PACKAGES := cmake make g++ pkg-config libncurses-dev libinih-dev libsqlite3-dev
SCRIPT_PACKAGES  := python3
TEST_PACKAGES    := libgtest-dev python3 python3-pyte faketime crashmail clang-format

# make install strips the programs (the debugging symbols are most of their
# size) with STRIP. A packager that keeps the symbols for a debug package of
# its own sets STRIP= (empty), or DEB_BUILD_OPTIONS=nostrip.
STRIP ?= strip
ifneq (,$(filter nostrip,$(DEB_BUILD_OPTIONS)))
STRIP :=
endif
INSTALL_STRIP = $(if $(STRIP),-s --strip-program=$(STRIP))
# The directories make install puts files in. Those it has to create are
# listed in INSTALLED_DIRS, so that make uninstall removes them again, and
# only them.
INSTALL_DIRS   = $(PREFIX)/bin $(PREFIX)/share/man/man1 $(PREFIX)/share/doc/liner \
                 $(PREFIX)/share/liner/door
INSTALLED_DIRS = $(SHAREDIR)/installed-dirs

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

.PHONY: all build test demo deps deps-test deps-scripts print-packages clean install uninstall bench \
        sanitize tidy

all: build

# $(call need,PACKAGES): as root, installs those of PACKAGES that are
# missing; otherwise prints the one command that would, and fails.
define need
	@missing=""; \
	for p in $(1); do \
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
endef

# What the programs need to build; deps-test adds what the tests need.
deps:
	$(call need,$(PROGRAM_PACKAGES))

deps-test:
	$(call need,$(PROGRAM_PACKAGES) $(TEST_PACKAGES))

deps-scripts:
	$(call need,$(PROGRAM_PACKAGES) $(SCRIPT_PACKAGES))

print-packages:
	@echo "programs: $(PROGRAM_PACKAGES)"
	@echo "demo:     $(SCRIPT_PACKAGES)"
	@echo "tests:    $(TEST_PACKAGES)"

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF $(CMAKE_ARGS)

# Only the two programs, also in a build directory configured with the
# tests on.
build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target liner linercfg

test: deps-test
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
	  -DLINER_WERROR=ON $(CMAKE_ARGS) >/dev/null
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)

# The whole suite, unit and whole-program tests, built with the sanitizers in
# a build directory of its own.
# Warnings are not errors there: the sanitizers' instrumentation makes GCC
# warn of uninitialized values inside the standard library; make test has
# already held the sources to the house's warnings.
sanitize: deps-test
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

# The programs and the demo's script, which lays out a sample BBS in Python.
demo: deps-scripts
	$(MAKE) build
	sh tools/demo.sh $(BUILD)

# The benchmarks (not part of make test; no root needed): the door's figures
# beside a one-byte C floor program, measured in one run.
bench: deps-scripts
	$(MAKE) build
	/usr/bin/python3 tests/bench/door_bench.py --bin $(BUILD)/bin
	/usr/bin/python3 tests/bench/save_bench.py --tools $(BUILD)/tools

# Both programs (stripped unless STRIP is empty), their manual pages (which
# name the guide where this PREFIX puts it), the sysop guide and the sample
# door directory, which a sysop copies to make a door directory of their
# own. Each directory of INSTALL_DIRS that is missing is created, with its
# missing parents, and listed in INSTALLED_DIRS (a second install keeps the
# first one's list).
install: build
	@set -e; made=""; \
	for d in $(INSTALL_DIRS); do \
	  p=$$d; \
	  while [ ! -d "$(DESTDIR)$$p" ]; do made="$$made$$p\n"; p=$$(dirname "$$p"); done; \
	  install -d "$(DESTDIR)$$d"; \
	done; \
	install -m 755 $(INSTALL_STRIP) $(BUILD)/bin/liner $(BUILD)/bin/linercfg "$(BINDIR)/"; \
	for page in liner.1 linercfg.1; do \
	  sed 's|/usr/local/share/doc/liner|$(PREFIX)/share/doc/liner|g' docs/$$page > "$(MANDIR)/$$page"; \
	  chmod 644 "$(MANDIR)/$$page"; \
	done; \
	install -m 644 docs/sysop-guide.md docs/performance.md "$(DOCDIR)/"; \
	install -m 644 sample/door/* "$(SHAREDIR)/door/"; \
	{ cat "$(INSTALLED_DIRS)" 2>/dev/null || true; printf "$$made"; } | sort -u > "$(INSTALLED_DIRS).new"; \
	mv "$(INSTALLED_DIRS).new" "$(INSTALLED_DIRS)"; \
	echo "liner installed under $(DESTDIR)$(PREFIX)"

# Removes what install put there, then those of the directories it created
# that are empty now, the deepest first.
uninstall:
	@made=$$(cat "$(INSTALLED_DIRS)" 2>/dev/null || true); \
	rm -f "$(BINDIR)/liner" "$(BINDIR)/linercfg" "$(MANDIR)/liner.1" "$(MANDIR)/linercfg.1"; \
	rm -rf "$(SHAREDIR)" "$(DOCDIR)"; \
	printf '%s\n' "$$made" | awk -F/ 'NF { print NF "\t" $$0 }' | sort -rn | cut -f2- | \
	while IFS= read -r d; do rmdir "$(DESTDIR)$$d" 2>/dev/null || true; done; \
	echo "liner removed from $(DESTDIR)$(PREFIX)"

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(SANITIZE_BUILD)
