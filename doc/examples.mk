# SPDX-License-Identifier: MIT
# The example programs of the hccommon manual pages (hccommon(3),
# hccommon-ini(5), hccommon-cxx(3)), built with the installed library:
#   cp -r /usr/share/doc/libhccommon-dev/examples ~/hccommon-examples
#   make -C ~/hccommon-examples
# PKG_CONFIG_PATH finds hccommon.pc of an install elsewhere; CFLAGS,
# CXXFLAGS, CPPFLAGS, LDFLAGS and LDLIBS add to what hccommon.pc gives.
PKG_CONFIG ?= pkg-config
CFLAGS ?= -O2 -Wall -Wextra
CXXFLAGS ?= -O2 -Wall -Wextra
HCCOMMON_CFLAGS := $(shell $(PKG_CONFIG) --cflags hccommon)
HCCOMMON_LIBS := $(shell $(PKG_CONFIG) --libs hccommon)

PROGRAMS := $(basename $(wildcard *.c *.cpp))

all: $(PROGRAMS)

%: %.c
	$(CC) $(CFLAGS) $(CPPFLAGS) $(HCCOMMON_CFLAGS) $(LDFLAGS) $< $(HCCOMMON_LIBS) $(LDLIBS) -o $@

%: %.cpp
	$(CXX) -std=c++17 $(CXXFLAGS) $(CPPFLAGS) $(HCCOMMON_CFLAGS) $(LDFLAGS) $< $(HCCOMMON_LIBS) \
	    $(LDLIBS) -o $@

clean:
	rm -f $(PROGRAMS)

.PHONY: all clean
