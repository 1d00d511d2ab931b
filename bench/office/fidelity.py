#!/usr/bin/env python3
"""Text fidelity of document to PDF against LibreOffice.

Two sets of documents:
- by default, documents LibreOffice makes: office documents of everyday kinds (letters, reports,
  faxes, agendas, business cards: styles, frames, tables, fields, lists, notes, headers and footers)
  written as flat OpenDocument text, which LibreOffice converts to .odt, .docx, .rtf and .doc;
- with --corpus, documents made by others (bench/office/corpus, one folder per format; SOURCES.md
  there says where each comes from and under which licence).
LibreOffice converts each document to PDF, build/doc_to_pdf converts the same file, and the two PDFs'
text as poppler extracts it in raw order (white space left out) is compared in order. Prints each
format's median and lowest similarity and the files below 0.8 (0.9 with --corpus). With --corpus, the
files that SOURCES.md there lists as not measured by LibreOffice's PDF (where that PDF loses text the
file holds, say) are scored and listed apart, outside each format's lowest; it also times both whole
conversions, each a process of its own per file, as a user converts a file; the
goal is at most 0.1 of LibreOffice's headless conversion time.

Skips with a message when LibreOffice (soffice) is not installed.

Usage: bench/office/fidelity.py [--build build] [--quick] [--no-furniture] [--corpus [DIR]] [--keep DIR]
  --quick         two documents only (a fast check)
  --no-furniture  documents without headers and footers (the body alone)
  --corpus        the documents of DIR (bench/office/corpus when no DIR is given)
"""
import argparse, difflib, os, pathlib, shutil, statistics, subprocess, sys, tempfile, time

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
      'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"')

STYLES = '''<office:styles>
<style:style style:name="Standard" style:family="paragraph"><style:text-properties fo:font-size="11pt"/></style:style>
<style:style style:name="Title" style:family="paragraph"><style:paragraph-properties fo:text-align="center" fo:margin-bottom="0.4cm"/><style:text-properties fo:font-size="20pt" fo:font-weight="bold" style:font-weight-asian="bold" style:font-size-asian="20pt"/></style:style>
<style:style style:name="Heading_20_1" style:display-name="Heading 1" style:family="paragraph"><style:paragraph-properties fo:margin-top="0.4cm" fo:margin-bottom="0.2cm"/><style:text-properties fo:font-size="14pt" fo:font-weight="bold" style:font-weight-asian="bold" style:font-size-asian="14pt"/></style:style>
<text:list-style style:name="Bullets"><text:list-level-style-bullet text:level="1" text:bullet-char="•"><style:list-level-properties text:list-level-position-and-space-mode="label-alignment"><style:list-level-label-alignment text:label-followed-by="listtab" text:list-tab-stop-position="1cm" fo:text-indent="-0.5cm" fo:margin-left="1cm"/></style:list-level-properties></text:list-level-style-bullet></text:list-style>
<text:list-style style:name="Numbers"><text:list-level-style-number text:level="1" style:num-suffix="." style:num-format="1"><style:list-level-properties text:list-level-position-and-space-mode="label-alignment"><style:list-level-label-alignment text:label-followed-by="listtab" text:list-tab-stop-position="1cm" fo:text-indent="-0.5cm" fo:margin-left="1cm"/></style:list-level-properties></text:list-level-style-number></text:list-style>
</office:styles>
<office:automatic-styles>
<style:style style:name="B" style:family="text"><style:text-properties fo:font-weight="bold" style:font-weight-asian="bold"/></style:style>
<style:style style:name="Break" style:family="paragraph" style:parent-style-name="Heading_20_1"><style:paragraph-properties fo:break-before="page"/></style:style>
<style:style style:name="Right" style:family="paragraph" style:parent-style-name="Standard"><style:paragraph-properties fo:text-align="end"/></style:style>
<style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/><style:header-style/><style:footer-style/></style:page-layout>
</office:automatic-styles>'''

SENTENCES = [
    '感谢贵公司一直以来对我们工作的支持与信任，我们将继续提供优质的服务。',
    'The quarterly figures show steady growth in every region we serve.',
    '本次会议将讨论下一季度的预算安排以及新产品的发布计划。',
    '请各部门负责人在周五之前提交书面报告，以便统一汇总。',
    'Please confirm your attendance by replying to this message before Friday.',
    '用户反馈显示，客户对账户管理功能的满意度明显提高。',
]


def para(text, style='Standard'):
    return f'<text:p text:style-name="{style}">{text}</text:p>'


def body_text(n, seed):
    return ''.join(para(' '.join(SENTENCES[(seed + i + k) % len(SENTENCES)] for k in range(3)))
                   for i in range(n))


def table(rows):
    cols = len(rows[0])
    out = f'<table:table table:name="T{abs(hash(str(rows))) % 999}"><table:table-column table:number-columns-repeated="{cols}"/>'
    for r in rows:
        out += '<table:table-row>' + ''.join(f'<table:table-cell office:value-type="string">{para(c)}</table:table-cell>' for c in r) + '</table:table-row>'
    return out + '</table:table>'


def frame(lines, x='11cm', y='0cm', anchor='paragraph'):
    inner = ''.join(para(l) for l in lines)
    return (f'<draw:frame text:anchor-type="{anchor}" svg:x="{x}" svg:y="{y}" svg:width="6cm" svg:height="{0.7 * len(lines) + 0.4:.1f}cm" draw:z-index="0">'
            f'<draw:text-box>{inner}</draw:text-box></draw:frame>')


def lst(items, style='Bullets'):
    return f'<text:list text:style-name="{style}">' + ''.join(f'<text:list-item>{para(i)}</text:list-item>' for i in items) + '</text:list>'


def note(n, text):
    return f'<text:note text:id="ftn{n}" text:note-class="footnote"><text:note-citation>{n}</text:note-citation><text:note-body>{para(text)}</text:note-body></text:note>'


def letter(v):
    return (f'<text:p text:style-name="Standard">青苔坞科技有限公司{frame(["北京市海淀区中关村大街 1 号", "电话：010-8888 0000", "邮编 100080"])}</text:p>'
            + para('') * 3 + para('2024 年 5 月 17 日', 'Right') + para('致：王经理') + para('上海市浦东新区世纪大道 100 号')
            + para(f'<text:span text:style-name="B">关于合作事宜的函</text:span>') + body_text(3 + v, v)
            + para('此致') + para('敬礼') + para('张三', 'Right'))


def report(v):
    return (para('第二季度工作报告', 'Title') + para('一、概述', 'Heading_20_1')
            + para(f'本季度各项工作稳步推进{note(1, "数据截至六月三十日。")}，主要指标完成情况如下。')
            + lst(['销售额同比增长 12%', '新增用户 3,200 人', 'Customer retention rose to 91%'])
            + table([['项目', '计划', '完成'], ['销售额', '500 万', '560 万'], ['新用户', '3000', '3200']])
            + body_text(4 + v, v) + para('二、下一步计划', 'Break')
            + lst(['完善账户管理功能', '扩大华东市场', 'Hire two more engineers'], 'Numbers')
            + para(f'详见附件{note(2, "附件另行发送。")}。') + body_text(2 + v, v + 1))


def fax(v):
    return (para('传  真', 'Title') + table([['收件人：', '李明', '发件人：', '赵六'], ['传真号：', '021-6666 1234', '日期：', '2024-05-17'],
                                             ['页数：', '2', '事由：', '报价确认']])
            + para('□ 紧急  □ 请审阅  ☑ 请回复') + body_text(2 + v, v + 2) + para('顺祝商祺！'))


def agenda(v):
    rows = [['时间', '议题', '负责人']] + [[f'{9 + i}:00', SENTENCES[(i + v) % 6][:12], ['王强', '李丽', 'Tom'][i % 3]] for i in range(4 + v)]
    return (para('项目例会议程', 'Title') + para('地点：三楼会议室') + table(rows)
            + lst(['回顾上周行动项', '讨论预算', '其他事项'], 'Numbers')
            + f'<text:p text:style-name="Standard">备注{frame(["请提前十分钟到场", "Bring your laptop"], "10cm", "0.5cm")}</text:p>')


def card(v):
    people = [('张伟', '销售总监', '138 0000 1111'), ('Li Na', 'Product Manager', '139 2222 3333'), ('王芳', '客户经理', '137 4444 5555')]
    out = para('名片', 'Title')
    for i, (name, role, phone) in enumerate(people[:2 + v % 2]):
        out += f'<text:p text:style-name="Standard">{frame([name, role, "电话 " + phone, "青苔坞科技"], f"{1 + (i % 2) * 8}cm", f"{(i // 2) * 5}cm")}</text:p>'
    return out


KINDS = {'letter': letter, 'report': report, 'fax': fax, 'agenda': agenda, 'card': card}


def document(kind, v, furniture):
    master = ''
    if furniture:
        header = f'<style:header>{para("青苔坞科技有限公司 · " + kind)}</style:header>'
        footer = f'<style:footer><text:p text:style-name="Standard">第 <text:page-number text:select-page="current">1</text:page-number> 页</text:p></style:footer>'
        master = header + footer
    return (f'<?xml version="1.0" encoding="UTF-8"?><office:document {NS} office:version="1.3" '
            f'office:mimetype="application/vnd.oasis.opendocument.text">{STYLES}'
            f'<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1">{master}</style:master-page></office:master-styles>'
            f'<office:body><office:text>{KINDS[kind](v)}</office:text></office:body></office:document>')


def soffice(profile, target, outdir, files):
    subprocess.run(['soffice', f'-env:UserInstallation=file://{profile}', '--headless', '--convert-to', target,
                    '--outdir', str(outdir)] + [str(f) for f in files],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=1800)


# Characters of symbol fonts (Symbol, Wingdings) that a text layer carries as private-use code points
# (U+F000 + the font's code), read as the characters they show: LibreOffice's bullet U+F0B7 is "•".
SYMBOLS = {0xB7: '•', 0xA7: '▪', 0x6C: '●', 0x6E: '■', 0x71: '❑', 0x75: '◆', 0x76: '❖', 0xD8: '➢', 0xFC: '✔'}


def text_of(pdf):
    r = subprocess.run(['pdftotext', '-raw', str(pdf), '-'], capture_output=True, timeout=120)
    text = ''.join(r.stdout.decode('utf-8', 'replace').split())
    return ''.join(SYMBOLS.get(ord(c) - 0xF000, c) if 0xF000 <= ord(c) <= 0xF0FF else c for c in text)


def similarity(a, b):
    if not a and not b:
        return 1.0
    return difflib.SequenceMatcher(None, a, b, autojunk=False).ratio()


def ours(tool, document, pdf, env):
    """Converts with doc_to_pdf; gives the PDF's text (empty when it failed) and the seconds taken."""
    started = time.perf_counter()
    r = subprocess.run([str(tool), str(document), str(pdf)], env=env, capture_output=True, timeout=300)
    seconds = time.perf_counter() - started
    return (text_of(pdf) if r.returncode == 0 else ''), seconds


def judged_apart(folder):
    """The files whose LibreOffice PDF is not the measure: "format/name" -> why, from the table under
    the heading of that name in SOURCES.md."""
    path = pathlib.Path(folder) / 'SOURCES.md'
    apart, inside = {}, False
    for line in path.read_text(encoding='utf-8').splitlines() if path.exists() else []:
        if line.startswith('## '):
            inside = 'not the measure' in line
        elif inside and line.startswith('| ') and not line.startswith('| file ') and line.count('|') >= 3:
            name, why = line[2:].split(' | ', 1)
            apart[name.strip()] = why.rstrip(' |')
    return apart


def print_scores(scores, below, apart=None):
    """Per format the median of all files and the lowest of those judged against LibreOffice; the
    files judged apart are listed on their own, with their scores."""
    apart = apart or {}
    low, aside = [], []
    for fmt, rows in scores.items():
        values = [s for s, _ in rows]
        judged = [r for r in rows if f'{fmt}/{r[1]}' not in apart] or rows
        lowest = min(judged)
        note = f'; {len(rows) - len(judged)} judged apart' if len(judged) < len(rows) else ''
        print(f'{fmt:5} median {statistics.median(values):.3f}  lowest {lowest[0]:.3f} ({lowest[1]})  ({len(values)} files{note})')
        low += [f'{name} {s:.3f}' for s, name in judged if s < below]
        aside += [(f'{fmt}/{name}', s) for s, name in rows if f'{fmt}/{name}' in apart]
    if low:
        print(f'below {below}: ' + ', '.join(low))
    if aside:
        print('judged apart (LibreOffice\'s PDF is not the measure; corpus/SOURCES.md says why):')
        for name, s in aside:
            print(f'  {name} {s:.3f}: {apart[name][:110]}{"…" if len(apart[name]) > 110 else ""}')


def corpus(args, tool, work, profile, env):
    """The documents made by others: similarity per format, and the time of both conversions."""
    source = pathlib.Path(args.corpus)
    scores, mine, theirs, empty = {}, 0.0, 0.0, []
    for folder in sorted(p for p in source.iterdir() if p.is_dir() and p.name != 'licences'):
        files = sorted(f for f in folder.iterdir() if f.is_file())
        if not files:
            continue
        out = work / folder.name
        out.mkdir(exist_ok=True)
        for f in files:
            started = time.perf_counter()
            soffice(profile, 'pdf', out / 'lo', [f])
            theirs += time.perf_counter() - started
            text, seconds = ours(tool, f, out / (f.name + '.pdf'), env)
            mine += seconds
            reference = text_of(out / 'lo' / (f.stem + '.pdf'))
            if not reference:
                empty.append(f'{folder.name}/{f.name}')
            scores.setdefault(folder.name, []).append((similarity(text, reference), f.name))
    print_scores(scores, 0.9, judged_apart(source))
    if empty:
        print('LibreOffice\'s own PDF has no text: ' + ', '.join(empty))
    ratio = mine / theirs if theirs else float('inf')
    print(f'time: ours {mine:.2f} s  LibreOffice {theirs:.2f} s (whole processes, one per file)  '
          f'ratio {ratio:.3f}  goal <= 0.1  {"ok" if ratio <= 0.1 else "MISSED"}')


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--build', default='build')
    ap.add_argument('--quick', action='store_true')
    ap.add_argument('--no-furniture', action='store_true')
    ap.add_argument('--corpus', nargs='?', const=str(pathlib.Path(__file__).resolve().parent / 'corpus'))
    ap.add_argument('--keep')
    args = ap.parse_args()
    if not shutil.which('soffice'):
        print('fidelity: LibreOffice (soffice) is not installed; nothing to compare against, skipped')
        return 0
    tool = pathlib.Path(args.build).resolve() / 'doc_to_pdf'
    work = pathlib.Path(args.keep or tempfile.mkdtemp(prefix='fidelity-'))
    work.mkdir(parents=True, exist_ok=True)
    profile = work / 'profile'
    env = dict(os.environ, QT_QPA_PLATFORM='offscreen')
    if args.corpus:
        # One conversion first, so that the timed runs find LibreOffice's profile made.
        soffice(profile, 'pdf', work / 'warm-up', [next(pathlib.Path(args.corpus).glob('*/*.*'))])
        corpus(args, tool, work, profile, env)
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
        return 0
    names = [('report', 0), ('letter', 1)] if args.quick else [(k, v) for k in KINDS for v in range(3)]
    sources = []
    for kind, v in names:
        path = work / f'{kind}{v}.fodt'
        path.write_text(document(kind, v, not args.no_furniture), encoding='utf-8')
        sources.append(path)
    scores = {}
    for fmt in ['odt', 'docx', 'rtf', 'doc']:
        folder = work / fmt
        folder.mkdir(exist_ok=True)
        soffice(profile, {'doc': 'doc:MS Word 97'}.get(fmt, fmt), folder, sources)
        files = sorted(folder.glob(f'*.{fmt}'))
        theirs = folder / 'pdf'
        theirs.mkdir(exist_ok=True)
        soffice(profile, 'pdf', theirs, files)
        for f in files:
            a, _ = ours(tool, f, folder / (f.stem + '.ours.pdf'), env)
            scores.setdefault(fmt, []).append((similarity(a, text_of(theirs / (f.stem + '.pdf'))), f.name))
    print_scores(scores, 0.8)
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
