#!/usr/bin/perl
# Loads the files the tool writes with Palm::PDB, a reader written apart from
# this project, and checks what it makes of them.
#   palm_pdb_check.pl TOOL [EMULATOR...]
use strict;
use warnings;
use File::Temp qw(tempdir);
use File::Basename qw(dirname);
use Cwd qw(abs_path);
use Test::More;

my ($tool, @emulator) = @ARGV;
die "usage: $0 TOOL [EMULATOR...]\n" unless defined $tool;

# The reader must be there: a missing one is a failure, never a skip.
eval { require Palm::PDB; require Palm::Raw; Palm::Raw->import;
       Palm::PDB::RegisterPRCHandlers("Palm::Raw", ""); 1 }
    or BAIL_OUT("Palm::PDB is not installed (Debian package libpalm-pdb-perl)");

my $examples = dirname(abs_path(__FILE__)) . "/../examples";
$tool = abs_path($tool) if -e $tool;
my $dir = tempdir(CLEANUP => 1);
chdir $dir or die "chdir $dir: $!";
mkdir "out" or die;

# The fixtures come from the example generator, and the bundled example is
# exactly what it writes.
system($^X, "$examples/make_examples.pl", $dir) == 0 or die "make_examples.pl failed\n";
for my $name ("template.prc", "demo.bdb") {
    ok(get($name) eq get("$examples/$name"), "bundled $name is the generator's");
}
my $bdb = get("demo.bdb");
my @records = map { substr($bdb, 3072 * $_, 3072) } 0 .. length($bdb) / 3072 - 1;

sub get { my ($name) = @_; open my $f, "<:raw", $name or return ""; local $/; my $b = <$f>; close $f; return $b; }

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

# Names outside ASCII: the reader finds the handheld's bytes (the name as
# given is UTF-8), cut on whole characters.
my $go = "\xE8\xAA\x9E";    # a Japanese character, 8C EA in CP932
for my $case (["Caf\xC3\xA9", "CP1252", "Caf\xE9.pdb", "Caf\xE9"],
              ["\xC5\x81\xC3\xB3d\xC5\xBA", "CP1250", "\xA3\xF3d\x9F.pdb", "\xA3\xF3d\x9F"],
              ["\xE6\x97\xA5\xE6\x9C\xAC$go", "CP932", "\x93\xFA\x96\x7B\x8C\xEA.pdb",
               "\x93\xFA\x96\x7B\x8C\xEA"],
              [$go x 16, "CP932", "\x8C\xEA" x 15, "\x8C\xEA" x 9]) {
    my ($name, $charset, $dbName, $stamped) = @$case;
    local $ENV{PILOT_CHARSET} = $charset;
    is(run_tool($name), 0, "run in $charset succeeds");
    my $pdb = Palm::PDB->new;
    ok(eval { $pdb->Load("out/$name.pdb"); 1 }, "Palm::PDB loads the $charset database") or diag $@;
    is(unpack("H*", $pdb->{name}), unpack("H*", $dbName), "database name in $charset");
    is(scalar @{ $pdb->{records} }, 3, "record count");
    my $prc = Palm::PDB->new;
    ok(eval { $prc->Load("out/$name.prc"); 1 }, "Palm::PDB loads the $charset application") or diag $@;
    is(unpack("H*", $prc->{name}), unpack("H*", $stamped), "application name in $charset");
    my ($tain) = grep { $_->{type} eq "tAIN" } @{ $prc->{resources} };
    is(unpack("H*", substr($tain->{data}, 0, length($stamped) + 1)), unpack("H*", "$stamped\0"),
       "tAIN holds the name in $charset");
    unlink "out/$name.pdb", "out/$name.prc";
}

opendir my $dh, "." or die;
is_deeply([sort grep { !/^\./ } readdir $dh], [qw(demo.bdb out template.prc)], "no temporary file left");
done_testing();
