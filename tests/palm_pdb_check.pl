#!/usr/bin/perl
# Loads the files the tool writes with Palm::PDB, a reader written apart from
# this project, and checks what it makes of them.
#   palm_pdb_check.pl TOOL [EMULATOR...]
use strict;
use warnings;
use File::Temp qw(tempdir);
use File::Spec;
use Test::More;

my ($tool, @emulator) = @ARGV;
die "usage: $0 TOOL [EMULATOR...]\n" unless defined $tool;

# The reader must be there: a missing one is a failure, never a skip.
eval { require Palm::PDB; require Palm::Raw; Palm::Raw->import;
       Palm::PDB::RegisterPRCHandlers("Palm::Raw", ""); 1 }
    or BAIL_OUT("Palm::PDB is not installed (Debian package libpalm-pdb-perl)");

my $dir = tempdir(CLEANUP => 1);
chdir $dir or die "chdir $dir: $!";
mkdir "out" or die;

my $placeholder = "qQarn" . (" " x 14) . ".";

# A resource database like an application template: the placeholder is its
# name and the text of its 'tAIN' resource.
sub template {
    my @res = (["code", 0, pack("N2", 36, 0)], ["code", 1, pack("n4", 0x4e56, 0, 0x4e5e, 0x4e75)],
               ["tAIN", 1000, "$placeholder\0"], ["tver", 1, "1.0\0"]);
    my $h = pack("a32 n n N N N N N N a4 a4 N N n", $placeholder, 0x0001, 1,
                 3000000000, 3000000000, 0, 0, 0, 0, "appl", "QARN", 0, 0, scalar @res);
    my $offset = 78 + 10 * @res + 2;
    my $data = "";
    for my $r (@res) {
        $h .= pack("a4 n N", $r->[0], $r->[1], $offset);
        $offset += length $r->[2];
        $data .= $r->[2];
    }
    return $h . "\0\0" . $data;
}

sub put { my ($name, $bytes) = @_; open my $f, ">:raw", $name or die "$name: $!"; print $f $bytes; close $f or die; }
sub get { my ($name) = @_; open my $f, "<:raw", $name or return undef; local $/; my $b = <$f>; close $f; return $b; }

my @records = map { my $i = $_; join "", map { chr(($_ * 7 + $i * 13) % 256) } 0 .. 3071 } 0 .. 2;
put("template.prc", template());
put("demo.bdb", join "", @records);

sub run_tool {
    my ($name) = @_;
    local $ENV{SOURCE_DATE_EPOCH} = "1700000000";
    open my $saved, ">&", \*STDOUT or die;
    open STDOUT, ">", "run.log" or die;
    my $status = system(@emulator, $tool, $name, "template.prc", "demo.bdb", "out");
    open STDOUT, ">&", $saved or die;
    my $log = get("run.log");
    unlink "run.log";
    like($log, qr/~Done\.\r\r?\n\z/, "run for '$name' ends with its last line");
    return $status >> 8;
}

for my $name ("Demo", "Field Notes 2026", "A" x 40) {
    is(run_tool($name), 0, "run for '$name' succeeds");
    my $pdb = Palm::PDB->new;
    ok(eval { $pdb->Load("out/$name.pdb"); 1 }, "Palm::PDB loads $name.pdb") or diag $@;
    is($pdb->{name}, substr("$name.pdb", 0, 31), "database name");
    is($pdb->{type}, "DATA", "type");
    is($pdb->{creator}, "QARN", "creator");
    is($pdb->{ctime}, 1700000000, "creation date");
    is($pdb->{mtime}, 1700000000, "modification date");
    ok(!$pdb->{attributes}{resource}, "a record database");
    is(scalar @{ $pdb->{records} }, 3, "record count");
    for my $i (0 .. $#records) {
        ok(defined $pdb->{records}[$i] && $pdb->{records}[$i]{data} eq $records[$i], "record $i bytes");
        is($pdb->{records}[$i]{id}, $i, "record $i unique ID");
    }

    my $prc = Palm::PDB->new;
    ok(eval { $prc->Load("out/$name.prc"); 1 }, "Palm::PDB loads $name.prc") or diag $@;
    my $stamped = substr($name, 0, 19);
    is($prc->{name}, $stamped, "application name is the display name");
    ok($prc->{attributes}{resource}, "a resource database");
    is($prc->{type}, "appl", "application type kept");
    my ($tain) = grep { $_->{type} eq "tAIN" } @{ $prc->{resources} };
    ok($tain, "tAIN resource present");
    is(substr($tain->{data}, 0, length($stamped) + 1), "$stamped\0", "tAIN holds the display name");
    is(length $tain->{data}, 21, "tAIN keeps its length");
    is(scalar @{ $prc->{resources} }, 4, "every resource kept");
}

opendir my $dh, "." or die;
is_deeply([sort grep { !/^\./ } readdir $dh], [qw(demo.bdb out template.prc)], "no temporary file left");
done_testing();
