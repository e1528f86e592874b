x1:	xjmp t1
	.blkb 2044
x2:	xjmp t2
t1:	nop
	.blkb 2043
x3:	xjmp t3
t2:	nop
	.blkb 2043
x4:	xjmp t4
t3:	nop
	.blkb 2043
x5:	xjmp t5
t4:	nop
	.blkb 2043
x6:	xjmp t6
t5:	nop
	.blkb 2043
x7:	xjmp t7
t6:	nop
	.blkb 2043
x8:	xjmp t8
t7:	nop
	.blkb 2043
x9:	xjmp t9
t8:	nop
	.blkb 2043
x10:	xjmp t10
t9:	nop
	.blkb 2043
x11:	xjmp t11
t10:	nop
	.blkb 2043
x12:	xjmp t12
t11:	nop
	.blkb 2043
x13:	xjmp t13
t12:	nop
	.blkb 2043
x14:	xjmp t14
t13:	nop
	.blkb 2043
x15:	xjmp t15
t14:	nop
	.blkb 2043
x16:	xjmp t16
t15:	nop
	.blkb 2043
x17:	xjmp t17
t16:	nop
	.blkb 2043
x18:	xjmp t18
t17:	nop
	.blkb 2043
x19:	xjmp t19
t18:	nop
	.blkb 2043
x20:	xjmp t20
t19:	nop
	.blkb 2043
x21:	xjmp t21
t20:	nop
	.blkb 2043
x22:	xjmp t22
t21:	nop
	.blkb 2043
x23:	xjmp t23
t22:	nop
	.blkb 2043
x24:	xjmp t24
t23:	nop
	.blkb 2043
x25:	xjmp t25
t24:	nop
	.blkb 2043
x26:	xjmp t26
t25:	nop
	.blkb 2043
x27:	xjmp t27
t26:	nop
	.blkb 2043
x28:	xjmp t28
t27:	nop
	.blkb 2043
x29:	xjmp t29
t28:	nop
	.blkb 2043
x30:	xjmp t30
t29:	nop
	.blkb 2043
x31:	xjmp t31
t30:	nop
	.blkb 2043
x32:	xjmp t32
t31:	nop
	.blkb 2043
x33:	xjmp t33
t32:	nop
	.blkb 2043
x34:	xjmp t34
t33:	nop
	.blkb 2043
x35:	xjmp t35
t34:	nop
	.blkb 2043
x36:	xjmp t36
t35:	nop
	.blkb 2043
x37:	xjmp t37
t36:	nop
	.blkb 2043
x38:	xjmp t38
t37:	nop
	.blkb 2043
x39:	xjmp t39
t38:	nop
	.blkb 2043
x40:	xjmp t40
t39:	nop
	.blkb 2043
x41:	xjmp t41
t40:	nop
	.blkb 2043
x42:	xjmp t42
t41:	nop
	.blkb 2043
x43:	xjmp t43
t42:	nop
	.blkb 2043
x44:	xjmp t44
t43:	nop
	.blkb 2043
x45:	xjmp t45
t44:	nop
	.blkb 2043
x46:	xjmp t46
t45:	nop
	.blkb 2043
x47:	xjmp t47
t46:	nop
	.blkb 2043
x48:	xjmp t48
t47:	nop
	.blkb 2043
x49:	xjmp t49
t48:	nop
	.blkb 2043
x50:	xjmp t50
t49:	nop
	.blkb 2043
x51:	xjmp t51
t50:	nop
	.blkb 2043
x52:	xjmp t52
t51:	nop
	.blkb 2043
x53:	xjmp t53
t52:	nop
	.blkb 2043
x54:	xjmp t54
t53:	nop
	.blkb 2043
x55:	xjmp t55
t54:	nop
	.blkb 2043
x56:	xjmp t56
t55:	nop
	.blkb 2043
x57:	xjmp t57
t56:	nop
	.blkb 2043
x58:	xjmp t58
t57:	nop
	.blkb 2043
x59:	xjmp t59
t58:	nop
	.blkb 2043
x60:	xjmp t60
t59:	nop
	.blkb 2043
x61:	xjmp t61
t60:	nop
	.blkb 2043
x62:	xjmp t62
t61:	nop
	.blkb 2043
x63:	xjmp t63
t62:	nop
	.blkb 2043
x64:	xjmp t64
t63:	nop
	.blkb 2043
x65:	xjmp t65
t64:	nop
	.blkb 2043
x66:	xjmp t66
t65:	nop
	.blkb 2043
x67:	xjmp t67
t66:	nop
	.blkb 2043
x68:	xjmp t68
t67:	nop
	.blkb 2043
x69:	xjmp t69
t68:	nop
	.blkb 2043
x70:	xjmp t70
t69:	nop
	.blkb 2043
x71:	xjmp t71
t70:	nop
	.blkb 2043
x72:	xjmp t72
t71:	nop
	.blkb 2043
x73:	xjmp t73
t72:	nop
	.blkb 2043
x74:	xjmp t74
t73:	nop
	.blkb 2043
x75:	xjmp t75
t74:	nop
	.blkb 2043
x76:	xjmp t76
t75:	nop
	.blkb 2043
x77:	xjmp t77
t76:	nop
	.blkb 2043
x78:	xjmp t78
t77:	nop
	.blkb 2043
x79:	xjmp t79
t78:	nop
	.blkb 2043
x80:	xjmp t80
t79:	nop
	.blkb 2043
x81:	xjmp t81
t80:	nop
	.blkb 2043
x82:	xjmp t82
t81:	nop
	.blkb 2043
x83:	xjmp t83
t82:	nop
	.blkb 2043
x84:	xjmp t84
t83:	nop
	.blkb 2043
x85:	xjmp t85
t84:	nop
	.blkb 2043
x86:	xjmp t86
t85:	nop
	.blkb 2043
x87:	xjmp t87
t86:	nop
	.blkb 2043
x88:	xjmp t88
t87:	nop
	.blkb 2043
x89:	xjmp t89
t88:	nop
	.blkb 2043
x90:	xjmp t90
t89:	nop
	.blkb 2043
x91:	xjmp t91
t90:	nop
	.blkb 2043
x92:	xjmp t92
t91:	nop
	.blkb 2043
x93:	xjmp t93
t92:	nop
	.blkb 2043
x94:	xjmp t94
t93:	nop
	.blkb 2043
x95:	xjmp t95
t94:	nop
	.blkb 2043
x96:	xjmp t96
t95:	nop
	.blkb 2043
x97:	xjmp t97
t96:	nop
	.blkb 2043
x98:	xjmp t98
t97:	nop
	.blkb 2043
x99:	xjmp t99
t98:	nop
	.blkb 2043
x100:	xjmp t100
t99:	nop
	.blkb 2043
x101:	xjmp t101
t100:	nop
	.blkb 2043
	.blkb 3000
t101:	nop
