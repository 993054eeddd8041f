# Front door of the project: `make` builds, `make test` runs every test,
# `make demo` runs the door as a local call on a sample BBS, `make install`
# puts the programs under PREFIX (default /usr/local; DESTDIR honoured).

BUILD    ?= build
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX   ?= /usr/local
DESTDIR  ?=
BINDIR   := $(DESTDIR)$(PREFIX)/bin
MANDIR   := $(DESTDIR)$(PREFIX)/share/man/man1
SHAREDIR := $(DESTDIR)$(PREFIX)/share/liner
PACKAGES := cmake make g++ pkg-config libncurses-dev libgtest-dev python3 python3-pyte faketime crashmail libinih-dev

.PHONY: all build test demo deps clean install uninstall bench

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
	$(MAKE) build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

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
	rm -rf $(BUILD)
