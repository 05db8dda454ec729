#!/usr/bin/python3
"""`phm210-lab export` read back as a student's spreadsheet reads it.

Exports a class's titration (as titrate writes it, and as French Excel
saves it) and a log to .xlsx, then reads each workbook back with openpyxl:
the sheets, the headers with units, every number stored as a number equal
to the record's, the record's '#' lines, the results equal to analyse's,
and the native charts. With --soffice the workbooks are converted to CSV by
LibreOffice headless under a French profile instead, and its numbers (with
decimal commas) are the record's.

Usage: export_xlsx_test.py --lab PHM210_LAB [--soffice]

Ends with 77 (not run), with the reason, when python3-openpyxl, or with
--soffice LibreOffice, is not there.
"""

import argparse
import csv
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

NOT_RUN = 77
arguments = None


def not_run(name, reason):
    print(f'{__file__}:0: Skipped\n{reason}\n[  SKIPPED ] {name} (0 ms)')
    sys.exit(NOT_RUN)


def strong_acid_ph(ml, acid=0.1, sample=20.0, base=0.1):
    """The pH of a strong acid titrated with a strong base, from the charge
    balance [H+] + [Na+] = [Cl-] + Kw/[H+], solved apart from the program."""
    total = sample + ml
    excess = (acid * sample - base * ml) / total
    h = (excess + math.sqrt(excess * excess + 4e-14)) / 2
    return -math.log10(h)


def class_points():
    """Steps of 1 mL, then 0.2 mL around the end point, a wobble of a
    hundredth, two decimals as the meter gives them."""
    volumes = [float(v) for v in range(0, 18)]
    volumes += [round(17 + 0.2 * i, 1) for i in range(1, 21)]
    volumes += [21.5 + 0.5 * i for i in range(0, 18)]
    wobble = [0.01, -0.01, 0.0]
    return [(v, round(strong_acid_ph(v) + wobble[i % 3], 2))
            for i, v in enumerate(volumes)]


HEADER_LINES = ['# phm210-lab 1.0', '# port: /dev/pts/9',
                '# start: 2026-12-13T10:00:00.000+01:00',
                '# note: bench 4, Émilie et Noé']


def titrate_record(points):
    lines = ['volume_ml,ph,mv,temp_c,time,waited_s'] + HEADER_LINES
    for volume, ph in points:
        lines.append(f'{volume:g},{ph:.2f},,25.1,2026-12-13T10:01:00+01:00,2.0')
    return '\n'.join(lines) + '\n'


def french_excel(points):
    rows = ['\ufeff"V (mL)";"pH"']
    for volume, ph in points:
        rows.append(f'{volume:g};{ph:.2f}'.replace('.', ','))
    return '\r\n'.join(rows) + '\r\n'


def log_record():
    lines = ['# phm210-lab 1.0', '# port: /dev/pts/9',
             '# start: 2026-12-13T10:00:00.000+01:00', '# interval: 1s',
             'seq,time,elapsed_s,ph,mv,temp_c,status,latency_ms']
    for i in range(12):
        lines.append(f'{i + 1},2026-12-13T10:00:{i:02}.000+01:00,{i}.002,'
                     f'{7 + 0.01 * i:.2f},{-2.5 * i:.1f},{21 + 0.1 * i:.1f},'
                     f'ok,{40 + i}')
    # A reading that failed between the fourth and the fifth.
    lines.insert(9, '5,2026-12-13T10:00:03.500+01:00,3.502,,,,no-reply,')
    return '\n'.join(lines) + '\n'


def french_environment(scratch):
    """LC_ALL=fr_FR.UTF-8 for the program, with a locale built here when the
    machine has none; None when it cannot be had."""
    environment = dict(os.environ, LC_ALL='fr_FR.UTF-8', LANG='fr_FR.UTF-8')
    base = os.path.join(scratch, 'locales')
    made = subprocess.run(['localedef', '-i', 'fr_FR', '-f', 'UTF-8',
                           os.path.join(base, 'fr_FR.UTF-8')],
                          capture_output=True)
    if made.returncode == 0 or os.path.exists(
            os.path.join(base, 'fr_FR.UTF-8', 'LC_NUMERIC')):
        environment['LOCPATH'] = base
    return environment


class Export(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix='phm210-export-')
        self.points = class_points()
        self.record = self.written('titration.csv', titrate_record(self.points))

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def written(self, name, text):
        path = os.path.join(self.scratch, name)
        with open(path, 'w', encoding='utf-8', newline='') as file:
            file.write(text)
        return path

    def lab(self, *args, environment=None):
        return subprocess.run([arguments.lab, *args], capture_output=True,
                              text=True, timeout=60,
                              env=environment or dict(os.environ, LC_ALL='C'))

    def exported(self, record, name, *options, environment=None):
        output = os.path.join(self.scratch, name)
        run = self.lab('export', record, '--output', output, *options,
                       environment=environment)
        self.assertEqual(run.returncode, 0, run.stderr)
        return output


class ReadBack(Export):
    """The workbooks read back with openpyxl."""

    def check_points(self, sheet, header):
        rows = list(sheet.iter_rows(values_only=True))
        self.assertEqual(rows[0][:len(header)], header)
        self.assertEqual(len(rows) - 1, len(self.points))
        for row, (volume, ph) in zip(rows[1:], self.points):
            for cell in row[:2]:
                self.assertIsInstance(cell, (int, float))
                self.assertNotIsInstance(cell, bool)
            self.assertEqual(row[0], volume)
            self.assertEqual(row[1], ph)

    def test_titration_sheets_numbers_and_results(self):
        import openpyxl
        conditions = ['--titrant', '0.1', '--sample', '20', '--burette-u',
                      '0.03', '--expected', '0.1']
        analysed = self.lab('analyse', self.record, *conditions,
                            '--format', 'json')
        figures = json.loads(analysed.stdout)
        for environment in (None, french_environment(self.scratch)):
            workbook = openpyxl.load_workbook(self.exported(
                self.record, 'titration.xlsx', *conditions,
                environment=environment))
            self.assertEqual(workbook.sheetnames,
                             ['Points', 'Curve', 'Results', 'Header'])
            points = workbook['Points']
            self.check_points(points, ('Volume (mL)', 'pH', 'Potential (mV)',
                                       'Temperature (°C)', 'time',
                                       'Waited (s)'))
            first = [cell.value for cell in points[2]]
            self.assertEqual(first, [0, self.points[0][1], None, 25.1,
                                     '2026-12-13T10:01:00+01:00', 2])
            notes = [row[0] for row in
                     workbook['Header'].iter_rows(values_only=True)]
            self.assertEqual(notes, ["Lines of the record's header"] +
                             HEADER_LINES)
            results = {row[0]: row for row in
                       workbook['Results'].iter_rows(values_only=True)}
            self.assertEqual(results['Quantity'][:5],
                             ('Quantity', 'Value', 'Standard uncertainty',
                              'Expanded uncertainty', 'k'))
            end = results['End point 1, volume']
            self.assertEqual(end[1:3], (figures['equivalence_ml'],
                                        figures['equivalence_uncertainty_ml']))
            self.assertAlmostEqual(end[1], 20, delta=0.1)
            self.assertEqual(results['Concentration'][1],
                             figures['concentration_mol_per_l'])
            # The budget as analyse gives it, every source's share, and the
            # comparison with the expected value.
            budget = results['Concentration, uncertainty budget']
            stated = figures['budget']
            self.assertEqual(budget[1:5], (
                stated['value_mol_per_l'], stated['combined_mol_per_l'],
                stated['expanded_mol_per_l'], stated['coverage_factor']))
            self.assertEqual(budget[4], 2)
            self.assertAlmostEqual(budget[1], 0.1, delta=0.001)
            for source in stated['contributions']:
                self.assertEqual(results['Budget, ' + source['source']][2],
                                 source['contribution_mol_per_l'])
            deviation = results['Normalised deviation from the expected value']
            self.assertLess(deviation[1], 2)
            self.assertIn('agrees (at most 2)', deviation[6])
            # The curve the charts draw: the points analyse takes, and the
            # slope between each two.
            curve = list(workbook['Curve'].iter_rows(values_only=True))
            self.assertEqual(curve[0], ('Volume (mL)', 'pH', 'Mid volume (mL)',
                                        'dpH/dV (pH/mL)'))
            self.assertEqual(curve[2][:2], self.points[1])
            self.assertAlmostEqual(curve[1][3], self.points[1][1] -
                                   self.points[0][1], delta=1e-12)

    def test_titration_charts_are_native(self):
        with zipfile.ZipFile(self.exported(self.record, 'chart.xlsx')) as book:
            charts = sorted(name for name in book.namelist()
                            if name.startswith('xl/charts/chart'))
            self.assertEqual(len(charts), 2)
            first = book.read(charts[0]).decode()
            second = book.read(charts[1]).decode()
        last = len(self.points) + 1
        self.assertIn('<c:scatterChart>', first)
        self.assertIn(f"'Curve'!$A$2:$A${last}", first)
        self.assertIn(f"'Curve'!$B$2:$B${last}", first)
        self.assertIn(f"'Curve'!$D$2:$D${last - 1}", second)

    def test_french_excel_gives_the_same_numbers(self):
        import openpyxl
        french = self.written('french.csv', french_excel(self.points))
        run = self.lab('export', french, '--output',
                       os.path.join(self.scratch, 'french.xlsx'))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(
            run.stderr,
            f"phm210-lab: export: {french} read as a spreadsheet's CSV: ';' "
            "between cells, decimal commas, a byte order mark, a quoted "
            "column line, columns 'V (mL)' and 'pH' as volume_ml and ph\n")
        workbook = openpyxl.load_workbook(
            os.path.join(self.scratch, 'french.xlsx'))
        self.check_points(workbook['Points'], ('Volume (mL)', 'pH'))

    def test_log_sheets_numbers_and_charts(self):
        import openpyxl
        log = self.written('log.csv', log_record())
        output = self.exported(log, 'log.xlsx')
        workbook = openpyxl.load_workbook(output)
        self.assertEqual(workbook.sheetnames, ['Log', 'Curve', 'Header'])
        rows = list(workbook['Log'].iter_rows(values_only=True))
        self.assertEqual(rows[0], ('seq', 'time', 'Elapsed (s)', 'pH',
                                   'Potential (mV)', 'Temperature (°C)',
                                   'status', 'latency_ms'))
        expected = [line.split(',') for line in log_record().splitlines()
                    if not line.startswith(('#', 'seq'))]
        self.assertEqual(len(rows) - 1, len(expected))
        for row, cells in zip(rows[1:], expected):
            for value, cell in zip(row, cells):
                try:
                    number = float(cell)
                except ValueError:
                    number = None
                if cell == '':
                    self.assertIsNone(value)
                elif number is None:
                    self.assertEqual(value, cell)
                else:
                    self.assertIsInstance(value, (int, float))
                    self.assertEqual(value, number)
        # The curves as plot draws them: the time since the first start,
        # an empty row where the no-reply breaks the curve.
        curve = list(workbook['Curve'].iter_rows(values_only=True))
        self.assertEqual(curve[0][:4], ('Time since the first start (s)',
                                        'pH', 'Potential (mV)',
                                        'Temperature (°C)'))
        self.assertEqual(curve[1][:4], (0.002, 7.0, 0, 21.0))
        self.assertEqual(curve[5][:4], (None, None, None, None))
        self.assertEqual(curve[6][:2], (4.002, 7.04))
        self.assertEqual(len(curve), 1 + 12 + 1)
        with zipfile.ZipFile(output) as book:
            charts = sorted(name for name in book.namelist()
                            if name.startswith('xl/charts/chart'))
            first = book.read(charts[0]).decode()
        self.assertEqual(len(charts), 3)  # pH, mV and temperature
        self.assertIn("'Curve'!$A$2:$A$14", first)

    def test_log_as_a_french_spreadsheet_saves_it(self):
        import openpyxl
        english = log_record()
        french = '\n'.join(
            line if line.startswith('#') else
            ';'.join(cell.replace('.', ',') if cell[:1].isdigit() and
                     'T' not in cell else cell for cell in line.split(','))
            for line in english.splitlines()) + '\n'
        output = self.exported(self.written('log-fr.csv', french), 'fr.xlsx')
        plain = self.exported(self.written('log.csv', english), 'en.xlsx')
        rows = [list(openpyxl.load_workbook(path)['Log'].iter_rows(
            values_only=True)) for path in (output, plain)]
        self.assertEqual(rows[0], rows[1])
        self.assertEqual(rows[0][1][3], 7.0)

    def test_refusals(self):
        existing = self.written('old.xlsx', 'an old workbook')
        ndjson = self.written('log.ndjson', '{"kind":"start","start":"x"}\n'
                              '{"seq":1,"elapsed_s":0,"ph":7}\n'
                              '{"seq":2,"elapsed_s":1,"ph":7}\n')
        missing = os.path.join(self.scratch, 'none.csv')
        cases = [
            (['export', self.record, '--output', 'out.ods'], 2,
             "phm210-lab: --output: 'out.ods' is no workbook's name (.xlsx) "
             "(see phm210-lab --help)\n"),
            (['export', missing, '--output', existing], 2,
             f'phm210-lab: export: {missing} is no record of phm210-lab: '
             'there is no such file\n'),
            (['export', ndjson, '--output', existing], 2,
             f'phm210-lab: export: {ndjson} is no record of phm210-lab: it '
             'is NDJSON; export takes a CSV record (log --format csv)\n'),
            (['export', self.record, '--output',
              os.path.join(self.scratch, 'no', 'out.xlsx')], 4,
             'phm210-lab: export: cannot write '
             f'{self.scratch}/no/out.xlsx: the folder {self.scratch}/no '
             'does not exist\n'),
        ]
        for args, status, said in cases:
            run = self.lab(*args)
            self.assertEqual((run.returncode, run.stdout, run.stderr),
                             (status, '', said), args)
        # A refused run leaves the old workbook as it was, and no partial
        # file beside it; a run that succeeds replaces it, as plot does.
        with open(existing) as file:
            self.assertEqual(file.read(), 'an old workbook')
        self.assertEqual(sorted(os.listdir(self.scratch)),
                         ['log.ndjson', 'old.xlsx', 'titration.csv'])
        self.exported(self.record, 'old.xlsx')
        self.assertTrue(zipfile.is_zipfile(existing))


class LibreOffice(Export):
    """The workbooks opened by LibreOffice under a French profile."""

    def converted(self, workbook):
        """Each sheet as LibreOffice shows it (UTF-8, every sheet a file of
        its own), by sheet name."""
        profile = tempfile.mkdtemp(prefix='profile-', dir=self.scratch)
        out = os.path.join(self.scratch, 'converted')
        environment = dict(os.environ, LC_ALL='fr_FR.UTF-8',
                           LANG='fr_FR.UTF-8', HOME=profile)
        run = subprocess.run(
            [arguments.soffice_path, f'-env:UserInstallation=file://{profile}',
             '--headless', '--convert-to',
             'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,'
             'false,false,-1', '--outdir', out, workbook],
            capture_output=True, text=True, timeout=300, env=environment)
        self.assertEqual(run.returncode, 0, run.stderr)
        stem = os.path.splitext(os.path.basename(workbook))[0]
        sheets = {}
        for name in os.listdir(out):
            if name.startswith(stem + '-') and name.endswith('.csv'):
                with open(os.path.join(out, name), encoding='utf-8') as file:
                    sheets[name[len(stem) + 1:-4]] = list(csv.reader(file))
        return sheets

    def test_french_libreoffice_shows_the_records_numbers(self):
        sheets = self.converted(self.exported(
            self.record, 'titration.xlsx', '--titrant', '0.1', '--sample',
            '20'))
        self.assertEqual(sorted(sheets),
                         ['Curve', 'Header', 'Points', 'Results'])
        rows = sheets['Points']
        self.assertEqual(rows[0][:2], ['Volume (mL)', 'pH'])
        self.assertEqual(len(rows) - 1, len(self.points))
        # A French profile writes decimal commas: the numbers were taken as
        # numbers, not as text with a point.
        self.assertEqual(rows[1][1], f'{self.points[0][1]:.2f}'
                         .rstrip('0').replace('.', ','))
        for row, (volume, ph) in zip(rows[1:], self.points):
            self.assertNotIn('.', row[0] + row[1])
            self.assertEqual(float(row[0].replace(',', '.')), volume)
            self.assertEqual(float(row[1].replace(',', '.')), ph)
            self.assertEqual(row[3], '25,1')
        # The results as a student copies them: rounded as they are stated
        # (the uncertainty to two significant digits, the value to the same
        # place), with a decimal comma.
        figures = json.loads(self.lab(
            'analyse', self.record, '--titrant', '0.1', '--sample', '20',
            '--format', 'json').stdout)
        results = {row[0]: row for row in sheets['Results']}

        def stated(value, uncertainty):
            places = max(0, 1 - math.floor(math.log10(uncertainty)))
            return f'{value:.{places}f}'.replace('.', ',')
        end = results['End point 1, volume']
        self.assertEqual(end[1:3], [
            stated(figures['equivalence_ml'],
                   figures['equivalence_uncertainty_ml']),
            stated(figures['equivalence_uncertainty_ml'],
                   figures['equivalence_uncertainty_ml'])])
        concentration = results['Concentration']
        self.assertEqual(concentration[1], stated(
            figures['concentration_mol_per_l'],
            figures['concentration_uncertainty_mol_per_l']))


def main():
    global arguments
    parser = argparse.ArgumentParser()
    parser.add_argument('--lab', required=True)
    parser.add_argument('--soffice', action='store_true')
    arguments, rest = parser.parse_known_args()
    name = 'export_xlsx_soffice' if arguments.soffice else 'export_xlsx'
    try:
        import openpyxl  # noqa: F401
    except ImportError:
        if not arguments.soffice:
            not_run(name, 'python3-openpyxl is not installed')
    if arguments.soffice:
        arguments.soffice_path = shutil.which('soffice')
        if arguments.soffice_path is None:
            not_run(name, 'LibreOffice (soffice) is not installed: '
                    'apt-get install libreoffice-calc-nogui')
        suite = unittest.TestLoader().loadTestsFromTestCase(LibreOffice)
    else:
        suite = unittest.TestLoader().loadTestsFromTestCase(ReadBack)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == '__main__':
    main()
